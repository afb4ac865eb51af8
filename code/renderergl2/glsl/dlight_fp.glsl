// dlight: the falloff texel times the light's colour, with the alpha test.
uniform sampler2D u_DiffuseMap;
uniform int u_AlphaTest;

varying vec2 var_Tex1;
varying vec4 var_Color;

void main()
{
	vec4 texel = texture2D(u_DiffuseMap, var_Tex1);
	float alpha = texel.a * var_Color.a;

	if (u_AlphaTest == 1)
	{
		if (alpha == 0.0)
			discard;
	}
	else if (u_AlphaTest == 2)
	{
		if (alpha >= 0.5)
			discard;
	}
	else if (u_AlphaTest == 3)
	{
		if (alpha < 0.5)
			discard;
	}

	gl_FragColor = vec4(texel.rgb * var_Color.rgb, alpha);
}
